// The floor for any run's start-up: a C++ program that does nothing. Built
// twice (bench/CMakeLists.txt): linked as tonerender is, and fully static, C
// library and all, which no dynamic linker has to start. The benchmark holds
// a short score's render to a small multiple of its wall time: what is left
// beside it is the render itself.
int main() { return 0; }
