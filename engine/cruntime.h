#pragma once
// Thin wrappers of the C library, and the platform's keep-awake report.
#include <QString>

#include <cstdarg>
#include <cstddef>

int cr_vsnprintf(char* buf, size_t size, const char* fmt, va_list args);
void* cr_memcpy(void* dst, const void* src, size_t n);
void* cr_memset(void* dst, int value, size_t n);
int cr_sscanf(const char* str, const char* fmt, ...);

// Keeps the machine and the display awake while something plays. The default backend
// uses the freedesktop screen-saver inhibit over D-Bus and does nothing where no session
// bus exists.
class IKeepAwake {
public:
    virtual ~IKeepAwake() = default;
    virtual void Inhibit(const QString& reason) = 0;
    virtual void UnInhibit() = 0;
};

// Replaces the process-wide backend (nullptr restores the D-Bus one); returns the old one.
// The caller keeps ownership of what it passes.
IKeepAwake* SetKeepAwakeBackend(IKeepAwake* backend);

// Reports activity for `owner`: the first owner holds an inhibit, later reports of any
// owner only keep it. Call on the main thread (other threads are moved onto it).
void UpdateSystemActivity(const void* owner);
// The owner no longer needs the machine awake; the inhibit ends with the last owner.
void ReleaseSystemActivity(const void* owner);
// Number of owners holding the inhibit.
int SystemActivityOwners();
