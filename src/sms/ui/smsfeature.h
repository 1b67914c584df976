#pragma once
// SMS in the client: the phrase, SMS and MMS list frames, the send's
// progress window, and the main window's "发送短信" and "Excel短信".
// Registered once, before the main window is made.
void RegisterSmsFeature();
