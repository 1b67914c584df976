#include "ui/featurewindows.h"

// Gives the one process-wide table, made on first use.
TFeatureWindows& FeatureWindows() {
    static TFeatureWindows windows;
    return windows;
}
