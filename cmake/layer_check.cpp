// The main of the layer checks: each links every object of one layer with
// only the layers it may use, so that a call it may not make fails to link.
int main() {
    return 0;
}
