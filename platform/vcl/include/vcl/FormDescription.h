// Form descriptions: the text form of a component tree, in the style of Delphi's form files.
//
//   object Form1: TForm1
//     Caption = 'Quorvant  - ZELMO '
//     ClientHeight = 300
//     Font.Height = -11
//     OnCreate = FormCreate
//     object Timer1: TTimer
//       Interval = 100
//       OnTimer = Timer1Timer
//     end
//   end
//
// One `Name = value` per line; values are integers (-11, $FF), identifiers (tbr2400, True,
// clBtnFace), strings ('it''s', #13#10, pieces joined by '+' at a line end), sets ([a, b]) and
// string lists (( 'one' 'two' )). Objects nest as their parents do and come in creation order.
// Names are case-insensitive, as in Delphi. `//` starts a comment line.
//
// Reading applies only the properties a description holds, in their order; every other property
// keeps the value its constructor gave. Each nested object is created with the root as owner,
// gets its name, its parent (the enclosing object) and its properties, and is stored into the
// root's published field of that name if there is one. Events name published methods of the
// root; component references (ActiveControl) are resolved once everything has been read. When the
// whole text has been read, every component read gets Loaded().
//
// Writing leaves out every property whose value equals its table default (vcl/TypInfo.h).
//
// Errors (unknown class or property, a bad value, a method that does not exist or does not fit
// the event, an object without `end`) raise EReadError, whose message starts with
// "<source> line <n>: ". Components created before the error stay owned by the root.
#pragma once

#include <vcl/TComponent.h>

#include <optional>
#include <string>
#include <string_view>

// Reads Text into Root: the outer object's class must be Root's class (or an ancestor of it);
// Root takes the outer object's name. SourceName only labels errors. RootClass is the table of
// Root's class, used when Root's dynamic class registered none of its own.
void ReadComponentText(TComponent& Root, const TMetaClass& RootClass, std::string_view Text,
                       std::string_view SourceName = "form description");
// The same, registering T (Root's class) first.
template <typename T>
void ReadComponentText(T& Root, std::string_view Text,
                       std::string_view SourceName = "form description") {
  ReadComponentText(Root, T::ClassInfo(), Text, SourceName);
}
// Writes Root and everything nested in it.
std::string WriteComponentText(const TComponent& Root);

// Descriptions built into the program. A registered text wins; otherwise the one
// quorvant_vcl_add_forms() in CMake built into the program under that file name is read (a Qt
// resource ":/forms/<Name>" on Linux, an RCDATA resource on Windows).
// The installed program therefore never looks for its source tree.
void RegisterFormDescription(std::string Name, std::string Text);
std::optional<std::string> FindFormDescription(std::string_view Name);
