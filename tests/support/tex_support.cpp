#include "tex_support.h"

#include "core/sys.h"
#include "text_support.h"

namespace tex_test {

void StartCore() {
    static text_test::TempDir *base = nullptr;  // kept for the whole process
    if (base) return;
    base = new text_test::TempDir();
    text_test::StartCore(base->path);
    sys_dedicated = 0;
}

}  // namespace tex_test
