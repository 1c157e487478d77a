#pragma once
// The texts the parameter editor shows for a workpiece parameter: the prompt
// when a value is asked for, the label beside the value (symbol;subscript;
// unit), the text of the current value and the texts of the choices.
//
// Which texts exist depends on the workpiece's current state, so they are
// computed on every call from the store. The value argument selects the
// text: kCurrent, kPrompt, kLabel, or a choice 0 and above. A null result
// means there is no such text or the choice is not offered; an empty text
// means that nothing is shown.
#include <string>

class Config;
class StorageBase;

class ParamTexts {
public:
    static constexpr int kCurrent = -1;
    static constexpr int kPrompt = -2;
    static constexpr int kLabel = -3;

    // The store and the machine settings (for the materials list and the
    // active supports) stay owned by the caller.
    ParamTexts(const StorageBase& storage, Config& settings);

    // The text of the parameter at a flat index (row 0 here, plane rows by
    // getPlaneText).
    const wchar_t* getText(int index, int value);
    // Plane 1-4, column 0-13.
    const wchar_t* getPlaneText(int plane, int column, int value);
    // Columns 8-13 by the plane's correction method.
    const wchar_t* getMethodText(int plane, int column, int value);
    // Columns 8-13 of a plane corrected by masses at arbitrary angles (also
    // centring), of a constructive-angle plane and of an arc.
    const wchar_t* getMassText(int column, int value);
    const wchar_t* getConstrText(int column, int value);
    const wchar_t* getArcText(int column, int value);
    // The material of a drilled or milled plane from the density stored in
    // that column; the text stays valid until the next call.
    const wchar_t* getMaterialText(int plane, int column, int value);
    // The plane texts of the machine-test rotor (scheme 6).
    const wchar_t* getTestSchemeText(int plane, int column, int value);

private:
    const wchar_t* getGeneralText(int column, int value);
    const wchar_t* getFactorKindText(int value);
    int supportCount() const;

    const StorageBase* _storage;
    Config* _settings;
    // The last material text built.
    std::wstring _material;
};
