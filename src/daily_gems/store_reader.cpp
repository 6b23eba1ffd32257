/*
 * Decides which of three screens a frame shows (a cart button outside the store, a reward popup or
 * the open store) and fills one record for it; a frame that fits none gives no record. The checks
 * run in that order and the first fit wins. Elements are found by template matching or taken from
 * given detections, and most must also stand in the right place relative to an anchor, whose size
 * sets the next search area or OCR crop. Frames wider than the working width are shrunk first and
 * the rectangles found are scaled back.
 */
#include "daily_gems/store_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "daily_gems/store_text.hpp"
#include "missions/frame_scaling.hpp"
#include "missions/regions.hpp"
#include "missions/template_search.hpp"
#include "vision/badges.hpp"
#include "vision/frame_regions.hpp"
#include "vision/region_tests.hpp"

namespace corvane::daily_gems {

namespace {

using common::Bounds;
using common::Target;
using missions::centre_x;
using missions::centre_y;
using missions::clip_span;
using missions::clipped;
using missions::find_bright;
using missions::find_checked;
using S = StoreTemplate;

std::optional<Target> cart_button(StoreTemplates& set, const cv::Mat& grey,
                                  const missions::Detections& detections) {
    const Bounds region{0, 0, grey.cols, grey.rows / 3};
    // Given detections decide alone: if they hold no cart, the template search is not tried as a
    // fallback.
    if (detections)
        return missions::best_candidate(*detections, "store_cart", region);
    return find_bright(entry_of(set, S::cart), grey, clipped(region, grey), 0.94, 200);
}

std::optional<StoreScreen> reward_popup(StoreTemplates& set, const cv::Mat& grey,
                                        const vision::OcrFunction& ocr) {
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    const auto claim = find_bright(entry_of(set, S::reward_claim), grey,
                                   clipped(Bounds{0, h / 2, w, h - h / 2}, grey), 0.94, 200);
    if (!claim)
        return std::nullopt;
    const auto label = find_bright(entry_of(set, S::reward_gems_label), grey,
                                   clipped(Bounds{0, 0, w, h}, grey), 0.94, 200);
    if (!label)
        return std::nullopt;
    const Bounds& cl = claim->bounds;
    const Bounds& gl = label->bounds;
    // The gems label must stand above the claim button, by less than twelve label heights, with
    // the centres less than half a button width apart. This rejects two chance matches that do not
    // belong to one popup.
    const std::int64_t rise = centre_y(cl) - centre_y(gl);
    if (!(std::llabs(centre_x(cl) - centre_x(gl)) < cl.width / 2 && rise > 0 &&
          rise < 12 * std::int64_t{gl.height})) {
        return std::nullopt;
    }
    // A margin of a fifth of the label's height above and below the amount, or 2 pixels for labels
    // under 15 high: a height of 20 gives 4.
    const std::int64_t z = gl.height / 5 >= 3 ? gl.height / 5 : 2;
    // The amount is read from the strip left of the label, three fifths of its width and ending at
    // its left edge. A label at x 100, 50 wide, gives x 70 to 100; near the frame's left edge the
    // strip gets narrower.
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{gl.x} - 3 * gl.width / 5);
    const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{gl.y} - z);
    const std::int64_t height = std::min<std::int64_t>(h - top, gl.height + 2 * z);
    StoreScreen screen;
    screen.reward_claim = claim;
    const Bounds amount{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                        static_cast<std::int32_t>(gl.x - left), static_cast<std::int32_t>(height)};
    // The popup is reported even when no crop can be made; gem_amount then stays empty.
    if (const auto crop = missions::crop_copy(grey, amount))
        screen.gem_amount = read_gem_amount(*crop, ocr);
    return screen;
}

// A missing area and a failed crop both end as no value, so callers can pass on a clipped area
// without checking it.
std::optional<std::uint64_t> countdown_of(const cv::Mat& grey, const std::optional<Bounds>& rect,
                                          std::uint64_t cap, const vision::OcrFunction& ocr) {
    if (!rect)
        return std::nullopt;
    const auto crop = missions::crop_copy(grey, *rect);
    if (!crop)
        return std::nullopt;
    return read_store_countdown(*crop, cap, ocr);
}

void website_offer(StoreTemplates& set, const cv::Mat& grey, StoreScreen& screen,
                   const vision::OcrFunction& ocr) {
    const auto label = first_template_match(entry_of(set, S::website_label),
                                            entry_of(set, S::website_label_current), grey);
    if (!label)
        return;
    const Bounds& wl = label->bounds;
    // The claim button is sought below the label, in an area one and a half label widths wide. A
    // label at (200, 300) sized 80x20 gives x 180 to 300 and y 320 to 440 before clipping.
    const std::int64_t claim_x = std::int64_t{wl.x} - wl.width / 4;
    const auto claim_rect =
        clip_span(claim_x, std::int64_t{wl.y} + wl.height, claim_x + 3 * std::int64_t{wl.width} / 2,
                  std::int64_t{wl.y} + 7 * std::int64_t{wl.height}, grey.cols, grey.rows);
    if (const auto claim =
            find_checked(entry_of(set, S::website_claim), grey, claim_rect, 0.85, 200)) {
        const Bounds& wc = claim->bounds;
        const std::int64_t drop = centre_y(wc) - centre_y(wl);
        // The button counts only when its centre is below the label's by less than three button
        // heights and within a third of its width sideways. A match that fails this falls through
        // to the countdown.
        if (std::llabs(centre_x(wl) - centre_x(wc)) < wc.width / 3 && drop > 0 &&
            drop < 3 * std::int64_t{wc.height}) {
            screen.website = claim;
            return;
        }
    }
    // Reached only without an accepted claim button. For the same 80x20 label at (200, 300), the
    // countdown area is x 216 to 264 and y 335 to 355.
    const std::int64_t x0 = std::int64_t{wl.x} + wl.width / 5;
    const std::int64_t y0 = std::int64_t{wl.y} + 7 * std::int64_t{wl.height} / 4;
    const auto countdown_rect = clip_span(x0, y0, x0 + 3 * std::int64_t{wl.width} / 5,
                                          y0 + wl.height, grey.cols, grey.rows);
    screen.website_available_in_secs =
        countdown_of(grey, countdown_rect, website_countdown_cap, ocr);
}

void daily_offer(StoreTemplates& set, const cv::Mat& grey, StoreScreen& screen,
                 const vision::OcrFunction& ocr) {
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    const auto icon =
        find_bright(entry_of(set, S::gem_icon), grey, clipped(Bounds{0, 0, w, h}, grey), 0.94, 200);
    if (!icon)
        return;
    const Bounds& gi = icon->bounds;
    // The free label is sought under the gem icon, in an area three icon widths wide and four icon
    // heights tall. An icon at (100, 200) sized 40x40 gives x 60 to 180 and y 240 to 400.
    const auto label_rect = clip_span(std::int64_t{gi.x} - gi.width, std::int64_t{gi.y} + gi.height,
                                      std::int64_t{gi.x} + 2 * std::int64_t{gi.width},
                                      std::int64_t{gi.y} + 5 * std::int64_t{gi.height}, w, h);
    const auto label = find_checked(entry_of(set, S::free_label), grey, label_rect, 0.85, 200);
    if (!label)
        return;
    const Bounds& fl = label->bounds;
    const std::int64_t label_drop = centre_y(fl) - centre_y(gi);
    // Without a label properly below the icon nothing is filled in, so a stray icon match alone
    // reports neither an offer nor a countdown.
    if (!(std::llabs(centre_x(gi) - centre_x(fl)) < fl.width / 2 && label_drop > 0 &&
          label_drop < 8 * std::int64_t{fl.height})) {
        return;
    }

    // The offer area starts half a label height above the label, so it takes in the label itself,
    // and runs eight label heights down.
    const std::int64_t offer_y = std::int64_t{fl.y} - fl.height / 2;
    const auto offer_rect = clip_span(std::int64_t{fl.x} - fl.width, offer_y,
                                      std::int64_t{fl.x} + 2 * std::int64_t{fl.width},
                                      offer_y + 8 * std::int64_t{fl.height}, w, h);
    if (const auto offer =
            find_checked(entry_of(set, S::free_offer), grey, offer_rect, 0.85, 200)) {
        const Bounds& fo = offer->bounds;
        const std::int64_t offer_drop = centre_y(fo) - centre_y(gi);
        if (std::llabs(centre_x(gi) - centre_x(fo)) < fo.width / 3 && offer_drop > 0 &&
            offer_drop < 3 * std::int64_t{fo.height}) {
            const std::int64_t icon_bottom = std::int64_t{gi.y} + gi.height;
            // The amount is read between the icon's bottom and the offer's top. When they touch or
            // overlap, the height becomes 1 so that the area is never empty or negative.
            const std::int64_t gap = fo.y - icon_bottom >= 2 ? fo.y - icon_bottom : 1;
            const Bounds amount{fo.x, static_cast<std::int32_t>(icon_bottom), fo.width,
                                static_cast<std::int32_t>(gap)};
            if (const auto crop = missions::crop_copy(grey, amount))
                screen.gem_amount = read_gem_amount(*crop, ocr);
            // The target leaves out the top two fifths of the match: an offer 50 high at y 400
            // becomes a target 30 high at y 420. The confidence is still that of the full match.
            const std::int32_t cut = 2 * fo.height / 5;
            screen.free_offer =
                Target{Bounds{fo.x, fo.y + cut, fo.width, fo.height - cut}, offer->confidence};
            return;
        }
    }

    // With no accepted offer, the countdown is sought below the label. A label at (100, 200) sized
    // 60x12 gives x 74, y 236, width 112 and height 24, cut at the frame's right and bottom edges.
    const std::int64_t left =
        std::max<std::int64_t>(0, std::int64_t{fl.x} - fl.width / 2 + fl.height / 3);
    const std::int64_t top = std::int64_t{fl.y} + 3 * std::int64_t{fl.height};
    const std::int64_t width =
        std::min<std::int64_t>(w - left, 2 * std::int64_t{fl.width} - 2 * fl.height / 3);
    const std::int64_t height = std::min<std::int64_t>(h - top, 2 * std::int64_t{fl.height});
    std::optional<Bounds> countdown_rect;
    // A label close to the frame's edge can leave no room, and the countdown then counts as
    // unread.
    if (width > 0 && height > 0 && top >= 0) {
        countdown_rect =
            Bounds{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                   static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    }
    screen.available_in_secs = countdown_of(grey, countdown_rect, daily_countdown_cap, ocr);
    // Only a countdown that was read marks the offer unavailable. If the text cannot be read, both
    // fields stay unset and the offer's state remains open.
    screen.unavailable = screen.available_in_secs.has_value();
}

std::optional<StoreScreen> scaled_back(std::optional<StoreScreen> screen,
                                       const missions::WidthNormalisation& norm) {
    if (!screen)
        return screen;
    // Each field holding a rectangle needs a line here, or it would stay in the shrunken frame's
    // coordinates. Amounts and times have no scale, and store_layout remains the fingerprint taken
    // at working size.
    screen->cart = norm.scale_back(screen->cart);
    screen->free_offer = norm.scale_back(screen->free_offer);
    screen->reward_claim = norm.scale_back(screen->reward_claim);
    screen->return_to_game = norm.scale_back(screen->return_to_game);
    screen->website = norm.scale_back(screen->website);
    screen->store_viewport = norm.scale_back(screen->store_viewport);
    return screen;
}

}  // namespace

std::optional<Target> first_template_match(std::optional<vision::ScreenTemplate>& first,
                                           std::optional<vision::ScreenTemplate>& second,
                                           const cv::Mat& grey) {
    const auto whole = clipped(Bounds{0, 0, grey.cols, grey.rows}, grey);
    // The second template is searched for only when the first has no match, so the order of the
    // arguments sets the preference.
    if (auto hit = find_checked(first, grey, whole, 0.85, 200))
        return hit;
    return find_checked(second, grey, whole, 0.85, 200);
}

std::optional<StoreScreen> analyse_store_screen(StoreTemplates& set, const cv::Mat& colour,
                                                const cv::Mat& grey,
                                                const missions::Detections& detections,
                                                const vision::OcrFunction& ocr) {
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    // A cart in the top third ends the analysis here: no popup, heading or offer is looked for,
    // and in_store stays false.
    if (const auto cart = cart_button(set, grey, detections); cart && cart->bounds.y < h / 3) {
        StoreScreen screen;
        screen.cart = cart;
        screen.notification = vision::badge_near_point(colour, cart->bounds);
        return screen;
    }
    // Checked before the heading, so a popup lying over the open store is reported as a popup,
    // without the store's fields.
    if (auto popup = reward_popup(set, grey, ocr))
        return popup;

    const auto heading = find_checked(entry_of(set, S::heading), grey,
                                      clipped(Bounds{0, 0, w, h / 3}, grey), 0.85, 200);
    if (!heading)
        return std::nullopt;
    const Bounds bottom_region{0, 2 * h / 3, w, h - 2 * h / 3};
    const auto ret = detections
                         ? missions::best_candidate(*detections, "return_to_game", bottom_region)
                         : find_checked(entry_of(set, S::return_button), grey,
                                        clipped(bottom_region, grey), 0.85, 200);
    // The open store needs both ends: the heading's centre in the top third and the return
    // button's in the bottom third. One alone gives no record.
    if (!ret || !(centre_y(heading->bounds) < h / 3) || !(centre_y(ret->bounds) > 2 * h / 3))
        return std::nullopt;

    // The viewport runs from half a heading height below the heading to one button height above
    // the return button. A heading at y 40, 30 high, and a button at y 1100, 50 high, give y 85 to
    // 1050.
    const Bounds& hb = heading->bounds;
    const std::int64_t top =
        std::max<std::int64_t>(0, std::int64_t{hb.y} + 3 * std::int64_t{hb.height} / 2);
    const std::int64_t bottom =
        std::min<std::int64_t>(h, std::int64_t{ret->bounds.y} - ret->bounds.height);
    if (bottom <= top || w <= 0)
        return std::nullopt;
    const Bounds viewport{0, static_cast<std::int32_t>(top), w,
                          static_cast<std::int32_t>(bottom - top)};

    StoreScreen screen;
    screen.in_store = true;
    screen.return_to_game = ret;
    screen.store_viewport = viewport;
    screen.store_layout = vision::region_fingerprint(grey, viewport);
    // The two readers fill separate fields of the same record, and either may find nothing; the
    // open store is reported all the same.
    website_offer(set, grey, screen, ocr);
    daily_offer(set, grey, screen, ocr);
    return screen;
}

std::optional<StoreScreen> read_store_screen(const cv::Mat& colour, const cv::Mat& grey,
                                             const missions::Detections& detections,
                                             const vision::OcrFunction& ocr) {
    const auto analyse = [&](const cv::Mat& c, const cv::Mat& g, const missions::Detections& d) {
        return store_templates().read([&](StoreTemplates& set) -> std::optional<StoreScreen> {
            // The scope refers to regions, so it must be declared after it and is destroyed first.
            // Both belong to this one frame and end with the analysis.
            vision::FrameRegions regions(g);
            const vision::FrameRegionsScope scope(regions);
            // An OpenCV error counts as an unrecognised frame; exceptions of other types still
            // reach the caller.
            try {
                return analyse_store_screen(set, c, g, d, ocr);
            } catch (const cv::Exception&) {
                return std::nullopt;
            }
        });
    };
    if (grey.cols <= missions::working_width)
        return analyse(colour, grey, detections);
    const auto norm = missions::width_normalisation(grey.cols, grey.rows);
    const auto small_colour = missions::resize_to_working(colour, norm);
    const auto small_grey = missions::resize_to_working(grey, norm);
    if (!small_colour || !small_grey)
        return std::nullopt;
    missions::Detections small_detections;
    // Detections are in full-frame coordinates and must shrink by the same factors as the images,
    // or the region checks would compare different scales.
    if (detections)
        small_detections = missions::scale_detections(*detections, norm.sx(), norm.sy());
    return scaled_back(analyse(*small_colour, *small_grey, small_detections), norm);
}

}  // namespace corvane::daily_gems
