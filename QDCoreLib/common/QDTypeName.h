// Writes a C++ type as the log lines of the containers spell it: with its namespace, the
// word "class", "struct" or "enum" before a named class, structure or enumeration,
// " *" for a pointer, " const *" for a pointer to a constant object and a blank between
// two closing angle brackets ("class quendra::QDVector<class quendra::QDNetNode *> *").
//
// Classes and enumerations are named automatically as "class ..." and "enum ...". A
// structure (the compiler cannot tell one from a class) or any type that needs another
// spelling declares it once, right after its definition, inside namespace quendra:
//     QD_DECLARE_TYPE_NAME(QDGene::QDGeneAttribute, "struct quendra::QDGene::QDGeneAttribute")
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace quendra {

template <class T>
class QDSmartPtr;
template <class T>
class QDVector;

namespace qd_type_name_detail {

template <class T>
constexpr std::string_view compilerSpelling()
{
    // g++: "... [with T = quendra::QDNetNode; std::string_view = ...]"; clang: "... [T = quendra::QDNetNode]".
    std::string_view text = __PRETTY_FUNCTION__;
    const std::size_t begin = text.find("T = ") + 4;
    std::size_t end = text.find(';', begin);
    if (end == std::string_view::npos)
        end = text.rfind(']');
    return text.substr(begin, end - begin);
}

// Brings the compiler's spelling of template arguments to the log form: no blank after
// a comma, a blank between two closing angle brackets.
inline std::string normaliseTemplateText(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' && i > 0 && text[i - 1] == ',')
            continue;
        if (c == '>' && !result.empty() && result.back() == '>')
            result += ' ';
        result += c;
    }
    return result;
}

// Appends the closing bracket of a template text, with a blank when the argument itself
// ends in one.
inline std::string closeTemplate(std::string text, const std::string& argument)
{
    text += argument;
    if (!argument.empty() && argument.back() == '>')
        text += ' ';
    text += '>';
    return text;
}

} // namespace qd_type_name_detail

template <class T, class Enable = void>
struct QDTypeName {
    static std::string get()
    {
        static_assert(std::is_class_v<T> || std::is_union_v<T> || std::is_enum_v<T>,
                      "declare the spelling of this type with QD_DECLARE_TYPE_NAME");
        const std::string spelling =
            qd_type_name_detail::normaliseTemplateText(qd_type_name_detail::compilerSpelling<T>());
        if constexpr (std::is_enum_v<T>)
            return "enum " + spelling;
        else if constexpr (std::is_union_v<T>)
            return "union " + spelling;
        else
            return "class " + spelling;
    }
};

#define QD_DECLARE_TYPE_NAME(Type, Text)                                                                               \
    template <>                                                                                                        \
    struct QDTypeName<Type, void> {                                                                                    \
        static std::string get() { return Text; }                                                                      \
    }

QD_DECLARE_TYPE_NAME(void, "void");
QD_DECLARE_TYPE_NAME(bool, "bool");
QD_DECLARE_TYPE_NAME(char, "char");
QD_DECLARE_TYPE_NAME(signed char, "signed char");
QD_DECLARE_TYPE_NAME(unsigned char, "unsigned char");
QD_DECLARE_TYPE_NAME(short, "short");
QD_DECLARE_TYPE_NAME(unsigned short, "unsigned short");
QD_DECLARE_TYPE_NAME(int, "int");
QD_DECLARE_TYPE_NAME(unsigned int, "unsigned int");
QD_DECLARE_TYPE_NAME(long, "__int64");
QD_DECLARE_TYPE_NAME(unsigned long, "unsigned __int64");
QD_DECLARE_TYPE_NAME(long long, "__int64");
QD_DECLARE_TYPE_NAME(unsigned long long, "unsigned __int64");
QD_DECLARE_TYPE_NAME(float, "float");
QD_DECLARE_TYPE_NAME(double, "double");
QD_DECLARE_TYPE_NAME(long double, "long double");

// Pointers to functions: "void (__cdecl *)(void *,__int64,unsigned __int64,unsigned __int64)".
template <class R, class... A>
struct QDTypeName<R (*)(A...), void> {
    static std::string get()
    {
        std::string text = QDTypeName<R>::get() + " (__cdecl *)(";
        bool first = true;
        ((text += (first ? "" : ","), text += QDTypeName<A>::get(), first = false), ...);
        return text + ")";
    }
};

template <class T>
struct QDTypeName<T*, std::enable_if_t<!std::is_function_v<T> && !std::is_const_v<T>>> {
    static std::string get() { return QDTypeName<T>::get() + " *"; }
};

template <class T>
struct QDTypeName<const T*, std::enable_if_t<!std::is_function_v<T>>> {
    static std::string get() { return QDTypeName<T>::get() + " const *"; }
};

template <class T>
struct QDTypeName<QDSmartPtr<T>, void> {
    static std::string get()
    {
        return qd_type_name_detail::closeTemplate("class quendra::QDSmartPtr<", QDTypeName<T>::get());
    }
};

template <class T>
struct QDTypeName<QDVector<T>, void> {
    static std::string get()
    {
        return qd_type_name_detail::closeTemplate("class quendra::QDVector<", QDTypeName<T>::get());
    }
};

} // namespace quendra
