// The floor for any run's start-up: a C++ program that does nothing, linked
// as tonerender is (the C++ run-time statically, glibc shared). The benchmark
// holds a short score's render to a small multiple of its wall time: what is
// left beside it is the render itself.
int main() { return 0; }
