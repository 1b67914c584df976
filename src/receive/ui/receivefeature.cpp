/*
 * Registers the report frames and gives the main window a receive command that calls ReceiveNow
 * with that window as owner.
 */
#include "receive/ui/receivefeature.h"

#include "receive/ui/framesendlog.h"
#include "receive/ui/frmrev.h"
#include "ui/frmmain.h"

void RegisterReceiveFeature() {
    RegisterServerReportFrames();
    TFrmMain::SupplyReceive([](TFrmMain& window, bool withProgress) { ReceiveNow(&window, withProgress); });
}
