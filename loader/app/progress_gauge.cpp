#include "loader/app/progress_gauge.h"

#include <wx/gauge.h>

#include <algorithm>

namespace kolbix {

ProgressGauge::ProgressGauge(wxGauge* gauge, std::function<Clock::time_point()> now)
    : gauge_(gauge), now_(std::move(now)), range_(gauge->GetRange()), value_(gauge->GetValue()) {}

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
    if (value_ == range_ || !IsRunning()) {
        push();
        return;
    }
    pending_ = true;  // the end of the quiet time shows it
}

void ProgressGauge::flush() {
    if (pending_)
        push();
}

void ProgressGauge::push() {
    Stop();
    pending_ = false;
    if (gauge_->GetValue() != value_) {
        const Clock::time_point start = now_();
        gauge_->SetValue(value_);
        // Painted now rather than by the event loop, so that its cost is known.
        gauge_->Update();
        const Clock::duration paint = now_() - start;
        interval_ =
            std::clamp<Clock::duration>(paint * INTERVAL_PER_PAINT, MIN_INTERVAL, MAX_INTERVAL);
    }
    StartOnce(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(interval_).count()));
}

}  // namespace kolbix
