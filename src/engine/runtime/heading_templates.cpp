/*
 * Loads the heading and return-button templates and shares one set across the process. A file that
 * fails to load just shortens its list, and one mutex covers both building and forgetting the set.
 */
#include "engine/runtime/heading_templates.hpp"

#include <mutex>
#include <utility>

#include "vision/named_template.hpp"

namespace corvane::engine::runtime {

std::vector<HeadingTemplate> load_templates_sized(std::span<const HeadingEntry> entries) {
    std::vector<HeadingTemplate> loaded;
    for (const HeadingEntry& entry : entries) {
        auto templ =
            vision::load_named_template(entry.file, entry.reference_width, entry.reference_height);
        // Skipping a failed file keeps the others in table order, on which the choice of the first
        // match depends.
        if (templ)
            loaded.push_back(HeadingTemplate{entry.scene, std::move(*templ)});
    }
    return loaded;
}

std::vector<vision::ScreenTemplate> load_templates_720x1280(
    std::span<const std::string_view> files) {
    std::vector<vision::ScreenTemplate> loaded;
    for (const std::string_view file : files) {
        auto templ = vision::load_named_template(file, 720, 1280);
        if (templ)
            loaded.push_back(std::move(*templ));
    }
    return loaded;
}

HeadingTemplates build_heading_templates() {
    HeadingTemplates set;
    set.headings = load_templates_sized(heading_entries);
    set.returns = load_templates_720x1280(return_button_files);
    return set;
}

namespace {

struct SharedSet {
    std::mutex mutex;
    std::shared_ptr<HeadingTemplates> set;
};

SharedSet& shared_set() {
    static SharedSet* shared = new SharedSet();  // never destroyed: workers may outlive statics
    return *shared;
}

}  // namespace

std::shared_ptr<HeadingTemplates> heading_templates() {
    SharedSet& shared = shared_set();
    std::lock_guard lock(shared.mutex);
    // The build runs under the lock. If it throws, the pointer stays empty and the next call
    // builds again.
    if (!shared.set)
        shared.set = std::make_shared<HeadingTemplates>(build_heading_templates());
    return shared.set;
}

namespace testing {

void reset_heading_templates() {
    SharedSet& shared = shared_set();
    std::lock_guard lock(shared.mutex);
    // This drops one reference; callers that already hold the old set keep it alive and go on
    // using it.
    shared.set.reset();
}

}  // namespace testing
}  // namespace corvane::engine::runtime
