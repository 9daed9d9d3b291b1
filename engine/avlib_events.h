#pragma once
// The engine's error type, log levels, logger interface and event types: what users of
// the player see of the library loader, without FFmpeg's or SDL's headers.
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// The error type of the engine: a message that callers show or log (UTF-8).
class EAVError : public std::runtime_error {
public:
    explicit EAVError(const std::string& msg) : std::runtime_error(msg) {}
    explicit EAVError(const char* msg) : std::runtime_error(msg) {}
    explicit EAVError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

enum class TAVLogLevel { llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// FFmpeg's level for a TAVLogLevel: 0, 8, 16, 24, 32, 40, 48 (anything else 48).
int AVLogLevelToFFmpeg(TAVLogLevel level);

// {436E54B8-2D13-476E-A825-241E3290F8A0}
class IAVLogger {
public:
    virtual ~IAVLogger() = default;
    // One finished log line at an FFmpeg log level.
    virtual void Log(int level, const QString& Msg) = 0;
    // The most verbose FFmpeg level this logger accepts.
    virtual int GetLogLevel() = 0;
};

class QObject;
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TAVLogEvent = std::function<void(QObject* Sender, int level, const QString& Log)>;
using TAVErrorEvent = std::function<void(QObject* Sender, const QString& Error)>;
using TAVOnAudioBufferEvent = std::function<void(QObject* Sender, uint8_t* AudioBuf, int DataSize)>;
