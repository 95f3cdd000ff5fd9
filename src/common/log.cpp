/*
 * Sends each logged line first to every registered listener, then to the Qt logging category that
 * matches its TLogCategory if that category has info output enabled. Listeners live in a map keyed
 * by rising ids, guarded by one mutex. TLogCapture registers one such listener for its lifetime,
 * and TMethodBracket logs on construction and destruction.
 */
#include "tavlo/log.h"

#include <map>

Q_LOGGING_CATEGORY(lcCommon, "Common")
Q_LOGGING_CATEGORY(lcMeasurementClass, "Measurement class")
Q_LOGGING_CATEGORY(lcMeasuringEngine, "Measuring Engine")
Q_LOGGING_CATEGORY(lcMainForm, "Main form")

namespace {
std::mutex GListenerMutex;
// A function-local static, so the map exists before the first listener is added, whatever order
// static objects are built in.
std::map<int, TLogListener>& Listeners() {
    static std::map<int, TLogListener> listeners;
    return listeners;
}
int GNextListener = 1;
} // namespace

const QLoggingCategory& LoggingCategory(TLogCategory category) {
    switch (category) {
    case TLogCategory::MeasurementClass:
        return lcMeasurementClass();
    case TLogCategory::MeasuringEngine:
        return lcMeasuringEngine();
    case TLogCategory::MainForm:
        return lcMainForm();
    case TLogCategory::Common:
        // Common, and any value outside the enum, falls through to the Common category.
        break;
    }
    return lcCommon();
}

void LogTo(TLogCategory category, const QString& text) {
    try {
        {
            // The mutex is held while listeners run and is not recursive, so a listener must not
            // log, add or remove listeners itself.
            std::lock_guard lock(GListenerMutex);
            for (auto& [id, listener] : Listeners())
                listener(category, text);
        }
        const QLoggingCategory& cat = LoggingCategory(category);
        if (cat.isInfoEnabled())
            QMessageLogger(nullptr, 0, nullptr, cat.categoryName()).info().noquote() << text;
    } catch (...) {
        // logging never interrupts the caller
    }
}

void LogLine(const QString& text) { LogTo(TLogCategory::Common, text); }

TMethodBracket::TMethodBracket(TLogCategory category, const QString& name)
    : FCategory(category), FName(name) {
    LogTo(FCategory, QStringLiteral("Enter: ") + FName);
}

TMethodBracket::~TMethodBracket() { LogTo(FCategory, QStringLiteral("Exit: ") + FName); }

int AddLogListener(TLogListener listener) {
    std::lock_guard lock(GListenerMutex);
    const int id = GNextListener++;
    Listeners().emplace(id, std::move(listener));
    return id;
}

void RemoveLogListener(int id) {
    std::lock_guard lock(GListenerMutex);
    Listeners().erase(id);
}

TLogCapture::TLogCapture() {
    // The lambda captures this; the destructor's RemoveLogListener takes the same global mutex, so
    // it waits for a running call before FLines and FMutex go away.
    FId = AddLogListener([this](TLogCategory, const QString& text) {
        std::lock_guard lock(FMutex);
        FLines.append(text);
    });
}

TLogCapture::~TLogCapture() { RemoveLogListener(FId); }

QStringList TLogCapture::Lines() const {
    std::lock_guard lock(FMutex);
    return FLines;
}

bool TLogCapture::Contains(const QString& fragment) const {
    std::lock_guard lock(FMutex);
    for (const QString& line : FLines)
        if (line.contains(fragment))
            return true;
    return false;
}
