/*
 * Registers the modem's two list frames and binds the main window's BtnWaveCom command to the
 * modem window.
 */
#include "modem/ui/modemfeature.h"

#include "modem/ui/framemodem.h"
#include "modem/ui/frmwavecom.h"
#include "ui/frmmain.h"

void RegisterModemFeature() {
    RegisterModemFrames();
    TFrmMain::SupplyCommand(QStringLiteral("BtnWaveCom"), [](TFrmMain& window) { ShowModemWindow(&window); });
}
