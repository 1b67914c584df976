// mmsloom: the standalone MMS slide editor.
#include "mms/ui/frmmaineditor.h"

int main(int argc, char** argv) {
    return RunMmsloom(argc, argv);
}
