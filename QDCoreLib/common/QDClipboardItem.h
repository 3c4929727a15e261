// One entry of the system's own clipboard: a shared model object (or just a type number) with a name and
// a description that pasting code checks before it accepts the data.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDString.h"

#include <cstdint>

namespace quendra {

class QDClipboardItem : public QDObject {
public:
    // Keeps the data shared and its own copies of the two texts (an empty pointer stays empty).
    QDClipboardItem(int32_t type, const QDSmartPtr<QDObject>& data, const QDSmartPtr<QDString>& name,
                    const QDSmartPtr<QDString>& description);
    // A fresh unique id; the same type and spare integer, the data and texts shared.
    QDClipboardItem(const QDClipboardItem& other);
    QDClipboardItem& operator=(const QDClipboardItem&) = delete;
    ~QDClipboardItem() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    int32_t getType() const { return type_; }
    const QDSmartPtr<QDObject>& getData() const { return data_; }
    // Kept for the stored layout of items; nothing sets it, new items hold 0.
    int32_t getSpareInt() const { return spareInt_; }
    const QDSmartPtr<QDString>& getName() const { return name_; }
    const QDSmartPtr<QDString>& getDescription() const { return description_; }

private:
    int32_t type_;
    QDSmartPtr<QDObject> data_;
    int32_t spareInt_ = 0;
    QDSmartPtr<QDString> name_;
    QDSmartPtr<QDString> description_;
};

} // namespace quendra
