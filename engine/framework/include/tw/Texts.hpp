#ifndef TW_TEXTS_HPP
#define TW_TEXTS_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * The current language and its text table: an array, indexed by TypedTextId, of pointers to
 * zero-terminated strings.
 *
 * The engine defines the two statics (language 0, no table) and the accessors. setLanguage belongs to
 * the generated text database, which knows the language tables (languagesArray) and the typed-text
 * records (TypedTextDatabase); it sets the statics and registers the language's records with
 * TypedText. Written during start-up only; read by the GUI task.
 */
class Texts
{
public:
    /** Selects the language's text table and registers its typed-text records (generated). */
    static void setLanguage(LanguageId id);
    static LanguageId getLanguage() { return currentLanguage; }

    /** The text of the id in the current language; the id must be valid. */
    const UnicodeChar* getText(TypedTextId id) const { return currentLanguagePtr[id]; }

    static LanguageId currentLanguage;
    static const UnicodeChar* const* currentLanguagePtr;
};

} // namespace tw

#endif // TW_TEXTS_HPP
