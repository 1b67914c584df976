#pragma once
// Receiving and the server's records in the client: the send log, report,
// book and statistics frames, and the main window's "接收信息" and its
// automatic-receive timer. Registered once, before the main window is made.
void RegisterReceiveFeature();
