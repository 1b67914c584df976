#pragma once
// Queries about the machine and the running processes.
#include <QString>

#include <cstdint>

// Ends every process of this user whose executable is the file name in
// folder: the name compares without case, the folder must be the same folder
// (links resolved), so a program of the same name in another installation
// keeps running. The calling process is never ended. Returns the result of
// the last termination, true when there was none.
bool KillProcessByName(const QString& name, const QString& folder);

// The version compiled into the suite ("3.5.0.0"): every program of the
// suite carries the same one.
QString GetFileVersionText();

struct THostInfo {
    QString hostName;
    QString address;
};
// The host's name and first IPv4 address; both empty on failure.
THostInfo GetHostInfo();

// Processor clock in MHz, 0 when unknown.
double CpuSpeedMHz();

// Physical memory in bytes, 0 when unknown.
uint64_t PhysicalMemoryBytes();

// The suffix of executables on this platform (".exe" on Windows, else empty).
QString ExecutableSuffix();

// The application title ("鸿笺通[3.5.0.0]"), set once at start-up.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
