#pragma once

#include <string_view>

namespace qm {

/// The shell's own words on the questions it shows for the page, with the toolkit's mnemonics.
struct PageDialogTexts {
    std::string_view ok;
    std::string_view cancel;
    std::string_view close;
    /// The close question of a page that gives no text of its own.
    std::string_view close_question;
};

/// The words in the page's language, from its document's `lang`: Chinese for a Chinese tag, English for any
/// other (the page's own default), so that the buttons read in the language of the text above them.
PageDialogTexts page_dialog_texts(std::string_view page_language);

}
