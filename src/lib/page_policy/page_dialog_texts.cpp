/*
 * Picks the dialog words by the primary language subtag alone, compared without regard to case:
 * "zh", "zh-CN" and "ZH_tw" give Chinese, while "zho" and an empty tag give English.
 */
#include "lib/page_policy/page_dialog_texts.h"

#include <cctype>

namespace qm {

PageDialogTexts page_dialog_texts(std::string_view page_language)
{
    auto primary = page_language.substr(0, page_language.find_first_of("-_"));
    bool chinese = primary.size() == 2 && std::tolower(static_cast<unsigned char>(primary[0])) == 'z'
        && std::tolower(static_cast<unsigned char>(primary[1])) == 'h';
    if (chinese)
        return { "确定(_O)", "取消(_C)", "关闭(_C)", "要关闭窗口吗？未保存的更改将会丢失。" };
    return { "_OK", "_Cancel", "_Close", "Close the window? Changes that are not saved will be lost." };
}

}
