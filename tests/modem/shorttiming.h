#pragma once
// The modem's waits shrunk to what the simulator needs, as every modem test
// (and the worker the kill test starts) runs them.
#include "modem/modemlink.h"

inline void UseShortModemTiming() {
    TModemTiming& timing = ModemTiming();
    timing.settleMs = 10;
    timing.commandTimeoutMs = 400;
    timing.sendStepMs = 5;
    timing.sendResultMs = 5;
    timing.passPauseMs = 30;
}
