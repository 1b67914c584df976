// MmsGlance: shows a .tms package, the one argument, slide by slide.
#include "mms/ui/frmglance.h"

int main(int argc, char** argv) {
    return RunGlance(argc, argv);
}
