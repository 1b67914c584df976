// mmsloom: the standalone MMS slide editor.
#include <cstdio>

int main() {
    std::puts("mmsloom: the MMS slide editor is not built yet.");
    return 0;
}
