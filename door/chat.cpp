// Chat mode and the DOS shell. Least form until they land (waiting for [F]):
// the hot keys do nothing yet.
#include "door/internal.h"

void Chat() {}
void DosShell() {}
