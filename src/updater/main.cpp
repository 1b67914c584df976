// wrenupdate: fetches and applies an update of the suite.
#include <cstdio>

int main() {
    std::puts("wrenupdate: the updater is not built yet.");
    return 0;
}
