#pragma once
// The GSM modem in the client: its outbox and inbox frames and its window
// behind the main window's "短信猫". Registered once, before the main window
// is made.
void RegisterModemFeature();
