#pragma once
// The contacts in the client: the contact list frame and the main window's
// "从服务器下载". Registered once, before the main window is made.
void RegisterContactsFeature();
