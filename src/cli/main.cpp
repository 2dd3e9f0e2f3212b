#include <cstdio>

int main() { return 2; }
