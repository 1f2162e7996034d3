/*
 * Defines the shared tables behind typed texts, empty until they are set.
 */
#include "tw/TypedText.hpp"

namespace tw
{

const TypedText::TypedTextData* TypedText::typedTexts = 0;
const Texts* TypedText::texts = 0;
const Font* const* TypedText::fonts = 0;
uint16 TypedText::numberOfTypedTexts = 0;

} // namespace tw
