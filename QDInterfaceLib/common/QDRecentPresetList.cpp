/*
 * Converts the recent-preset list to and from XML text, and its selection to and from decimal
 * text. Writing skips empty paths and the selection is counted by the same rule, so both texts
 * must be made from the same vector to agree. Reading keeps an entry without a path as an empty
 * string, so the positions of later entries do not shift.
 */
#include "QDRecentPresetList.h"

#include "QDString.h"
#include "QDXmlElement.h"
#include "QDXmlTag.h"

namespace quendra {

std::string QDRecentPresetList::write(const std::vector<std::string>& paths)
{
    QDXmlElement list{QDXmlTag(kListTag)};
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        QDXmlElement entry{QDXmlTag(kFileTag)};
        entry.setAttribute(kPathAttribute, path.c_str());
        list.appendElement(1, entry);
    }
    QDXmlElement wrapper{QDXmlTag(kWrapperTag)};
    wrapper.appendElement(1, list);
    const QDSmartPtr<QDString> text = wrapper.childrenToText();
    return text.get() != nullptr ? std::string(text->getText()) : std::string();
}

bool QDRecentPresetList::read(const char* text, int32_t length, std::vector<std::string>& paths)
{
    // Cleared before the checks, so a refused text leaves the caller an empty list and not the
    // previous one.
    paths.clear();
    if (text == nullptr || length <= 0)
        return false;
    QDXmlElement document;
    document.appendBytes(text, length);
    QDSmartPtr<QDXmlElement> list = document.findFirstChild(kListTag);
    if (list.get() == nullptr)
        if (const QDSmartPtr<QDXmlElement> wrapper = document.findFirstChild(kWrapperTag); wrapper.get() != nullptr)
            list = wrapper->findFirstChild(kListTag);
    if (list.get() == nullptr)
        return false;
    const int32_t count = list->countChildrenNamed(kFileTag);
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDXmlElement> entry = list->findChild(kFileTag, i);
        const QDSmartPtr<QDString> path =
            entry.get() != nullptr ? entry->getAttribute(kPathAttribute) : QDSmartPtr<QDString>();
        paths.emplace_back(path.get() != nullptr ? path->getText() : "");
    }
    return true;
}

std::string QDRecentPresetList::writeSelection(const std::vector<std::string>& paths, int32_t position)
{
    if (position < 0 || static_cast<size_t>(position) >= paths.size() || paths[static_cast<size_t>(position)].empty())
        return "-1";
    // With the paths "a", "" and "b" and position 2, only "a" is counted and the result is "1".
    int32_t written = 0;
    for (int32_t i = 0; i < position; ++i)
        if (!paths[static_cast<size_t>(i)].empty())
            ++written;
    return std::to_string(written);
}

int32_t QDRecentPresetList::readSelection(const char* text)
{
    const std::optional<int64_t> value = QDString::parseExactInteger(text, true);
    // -1 and any other negative number: no selection.
    if (!value || *value < 0 || *value > kMaxSelection)
        return -1;
    // The 64-bit value was bounded to 0 to 1048576 above, so the cast cannot cut anything off.
    return static_cast<int32_t>(*value);
}

} // namespace quendra
