// Linked with the whole of one library of the show and nothing but what that library declares it
// uses: the program links only when the library needs nothing from a layer above it.
int main() { return 0; }
