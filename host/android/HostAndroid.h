// Test and tool hooks of the host's Android services (not part of the phone's platform).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Receives every log line in-process, whatever ANDROID_LOG_TAGS says: the Android
// priority, the full tag and the formatted message exactly as the library formatted it.
typedef void (*HostLogCaptureFn)(void* user, int priority, const char* tag, const char* message);

// Installs (or, with a null function, removes) the capture hook.
void HostLogSetCapture(HostLogCaptureFn fn, void* user);

// Re-reads ANDROID_LOG_TAGS (it is read once, on the first line).
void HostLogReloadFilter(void);

// Completes the trace file (closing its JSON array) and closes it. Sections begun later
// are not written.
void HostTraceClose(void);

#ifdef __cplusplus
}
#endif
