#include "loader/app/progress_gauge.h"

#include <wx/gauge.h>

#include <algorithm>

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
    push();
}

void ProgressGauge::setValue(int value) {
    if (value > range_) {
        // The widget refuses such a value; let it answer as it always did.
        gauge_->SetValue(value);
        value_ = gauge_->GetValue();
        return;
    }
    value_ = value;
    if (value_ == range_ || Clock::now() - lastPush_ >= interval_) {
        push();
        return;
    }
    pending_ = true;
    if (!IsRunning())
        StartOnce(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(interval_).count()));
}

void ProgressGauge::flush() {
    if (pending_)
        push();
}

void ProgressGauge::push() {
    Stop();
    pending_ = false;
    const Clock::time_point start = Clock::now();
    if (gauge_->GetValue() != value_) {
        gauge_->SetValue(value_);
        // Painted now rather than by the event loop, so that its cost is known.
        gauge_->Update();
        const Clock::duration paint = Clock::now() - start;
        interval_ =
            std::clamp<Clock::duration>(paint * INTERVAL_PER_PAINT, MIN_INTERVAL, MAX_INTERVAL);
    }
    lastPush_ = Clock::now();
}

}  // namespace kolbix
