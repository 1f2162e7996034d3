#ifndef TW_TYPEDTEXT_HPP
#define TW_TYPEDTEXT_HPP

#include "tw/Font.hpp"
#include "tw/Texts.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Names one text of the application by a small id that selects, for the current language, the
 * string, the font and the alignment. A plain value. The accessors other than getId/hasValidId need a
 * registered database and an id below the registered count: callers check before use.
 */
class TypedText
{
public:
    /** One record of the typed-text database. Storage format: 2 bytes. */
    struct TypedTextData
    {
        uint8 fontIdx;       ///< index into the font array
        uint8 alignment : 2; ///< LEFT, CENTER or RIGHT
        uint8 direction : 2; ///< TEXT_DIRECTION_LTR or TEXT_DIRECTION_RTL
    };

    explicit TypedText(TypedTextId id = TYPED_TEXT_INVALID) : typedTextId(id) {}

    TypedTextId getId() const { return typedTextId; }
    bool hasValidId() const { return typedTextId != TYPED_TEXT_INVALID; }

    /** The text in the current language. */
    const UnicodeChar* getText() const { return texts->getText(typedTextId); }
    const Font* getFont() const { return fonts[typedTexts[typedTextId].fontIdx]; }
    Alignment getAlignment() const { return static_cast<Alignment>(typedTexts[typedTextId].alignment); }
    TextDirection getTextDirection() const
    {
        return static_cast<TextDirection>(typedTexts[typedTextId].direction);
    }

    /** True when a database and the texts are registered and the id lies inside the database. */
    static bool isRegistered(TypedTextId id)
    {
        return typedTexts != 0 && texts != 0 && id < numberOfTypedTexts;
    }
    static uint16 getNumberOfTypedTexts() { return numberOfTypedTexts; }

    static void registerTypedTextDatabase(const TypedTextData* data, const Font* const* fontList, uint16 n)
    {
        typedTexts = data;
        fonts = fontList;
        numberOfTypedTexts = n;
    }

    static void registerTexts(const Texts* t) { texts = t; }

private:
    TypedTextId typedTextId;

    static const TypedTextData* typedTexts;
    static const Texts* texts;
    static const Font* const* fonts;
    static uint16 numberOfTypedTexts;
};

typedef TypedText::TypedTextData TypedTextData;

static_assert(sizeof(TypedTextData) == 2, "TypedTextData is a 2-byte storage format");

} // namespace tw

#endif // TW_TYPEDTEXT_HPP
