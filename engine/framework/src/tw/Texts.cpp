#include "tw/Texts.hpp"

namespace tw
{

// The generated text database sets both during static initialisation and in setLanguage.
LanguageId Texts::currentLanguage = 0;
const UnicodeChar* const* Texts::currentLanguagePtr = 0;

} // namespace tw
