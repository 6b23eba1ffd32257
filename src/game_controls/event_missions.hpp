#pragma once
// The event-missions observer: the events entry in the open menu with its badge, or the events
// screen with its missions tab and selection, the medal count, the return button, the list area
// with a fingerprint of what it shows and the quest rows. With the detector model's detections it
// takes the entry, the tab and the return button from their boxes; without them it matches
// templates. No failure leaves it: a failed crop or match reads as not found.

#include <optional>

#include <opencv2/core.hpp>

#include "game_state/event_missions_screen.hpp"
#include "missions/missions_reader.hpp"
#include "missions/records.hpp"
#include "vision/region_ocr.hpp"

namespace corvane::game_controls {

// `missions` is the missions reader's record of the same frame: with its menu button showing and
// the menu closed there is nothing to read; with the menu open only the events entry is looked
// for. Nothing for a frame under 200 x 300, or one that shows neither the entry nor the events
// screen. `ocr` reads the medal count and the quest rows (run_ocr when empty).
std::optional<game_state::EventMissionsScreen> observe_event_missions(
    const cv::Mat& colour, const cv::Mat& grey,
    const std::optional<missions::MissionsScreen>& missions, const missions::Detections& detections,
    const vision::OcrFunction& ocr = {});

// A strip pixel of the missions tab's selection bar (B, G, R).
bool selection_blue(int blue, int green, int red);

}  // namespace corvane::game_controls
