#ifndef TW_FONTMANAGER_HPP
#define TW_FONTMANAGER_HPP

#include "tw/Font.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/** Maps font ids to fonts; the application supplies one. */
class FontProvider
{
public:
    virtual Font* getFont(FontId fontId) = 0;
    virtual ~FontProvider() {}
};

/** Holds the application's font provider, registered once at start-up. */
class FontManager
{
public:
    static void setFontProvider(FontProvider* fontProvider) { provider = fontProvider; }
    /** The provider's font for the id; null without a provider. */
    static Font* getFont(FontId fontId) { return provider ? provider->getFont(fontId) : 0; }

private:
    static FontProvider* provider;
};

} // namespace tw

#endif // TW_FONTMANAGER_HPP
