/*
 * Each set is a function-local static, constructed once on first call even when threads race;
 * files load later, on first read.
 */
#include "missions/missions_templates.hpp"

namespace corvane::missions {

MissionsTemplateSet& missions_entry_templates() {
    static MissionsTemplateSet set(missions_template_files);
    return set;
}

MissionsTemplateSet& missions_full_templates() {
    static MissionsTemplateSet set(missions_template_files);
    return set;
}

}  // namespace corvane::missions
