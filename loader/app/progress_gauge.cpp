#include "loader/app/progress_gauge.h"

#include <wx/gauge.h>

namespace kolbix {

ProgressGauge::ProgressGauge(wxGauge* gauge)
    : gauge_(gauge), range_(gauge->GetRange()), value_(gauge->GetValue()) {}

ProgressGauge::~ProgressGauge() {
    Stop();
}

// Rare (the start of a pass), so it goes to the widget at once, with the value it clamps.
void ProgressGauge::setRange(int range) {
    range_ = range;
    if (value_ > range_)
        value_ = range_;
    gauge_->SetRange(range_);
    push(Clock::now());
}

void ProgressGauge::setValue(int value) {
    if (value > range_) {
        // The widget refuses such a value; let it answer as it always did.
        gauge_->SetValue(value);
        value_ = gauge_->GetValue();
        return;
    }
    value_ = value;
    const Clock::time_point now = Clock::now();
    if (value_ == range_ || now - lastPush_ >= std::chrono::milliseconds(PUSH_INTERVAL_MS)) {
        push(now);
        return;
    }
    pending_ = true;
    if (!IsRunning())
        StartOnce(PUSH_INTERVAL_MS);
}

void ProgressGauge::flush() {
    if (pending_)
        push(Clock::now());
}

void ProgressGauge::push(Clock::time_point now) {
    Stop();
    pending_ = false;
    lastPush_ = now;
    if (gauge_->GetValue() != value_)
        gauge_->SetValue(value_);
}

}  // namespace kolbix
