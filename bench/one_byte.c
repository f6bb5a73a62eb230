/* The start-up baseline: a C program that writes one byte to descriptor 3
 * (the caller's line, as the door has it) and ends. Started and timed as the
 * door is, it is the least a door can take to its first byte. */
#include <unistd.h>

int main(void) {
    return write(3, "R", 1) == 1 ? 0 : 1;
}
