#include "tidy/interrupted_work.h"

#include "tidy/interrupted_confirm.h"
#include "tidy/interrupted_undo.h"

namespace brivo::tidy {

std::vector<std::string> recover_interrupted_work(const desktop::DesktopPlatform& platform,
                                                  const InterruptedWorkPlace& place) {
    recover_interrupted_undos(place.data_dir, platform, place.store, place.portable);
    std::vector<std::string> lines;
    for (const InterruptedTidyup& tidyup :
         recover_interrupted_confirms(place.data_dir, place.store, place.machine, place.today))
        lines.push_back(interrupted_tidyup_line(tidyup));
    return lines;
}

}  // namespace brivo::tidy
