#pragma once
// The process-wide reference to the poster wall, as the core services see it.
//
// The core links no widgets, so the poster wall implements this interface and registers
// itself when it is created (and unregisters first thing when it is freed). The
// heartbeat sends only while a main frame is registered, and applies the server's poster
// orientation through it.
class IMainFrameHook {
public:
    virtual ~IMainFrameHook() = default;
    // Main thread. False while the frame is being freed (the heartbeat then leaves it alone).
    virtual bool IsAlive() const { return true; }
    // Main thread. PosterLandscape has just changed: lay the wall out again and reload it.
    virtual void ApplyPosterOrientation() = 0;
};

// Main thread: registers the frame (null clears the reference).
void RegisterMainFrame(IMainFrameHook* frame);
// Main thread: clears the reference when it is this frame.
void UnregisterMainFrame(IMainFrameHook* frame);
// Any thread: the registered frame, or null. Only the main thread may call into it.
IMainFrameHook* RegisteredMainFrame();
// Any thread: whether a main frame is registered.
bool MainFrameExists();
