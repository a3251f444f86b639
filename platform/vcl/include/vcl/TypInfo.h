// Published properties, fields and methods: what a class tells the form-description reader and
// writer (vcl/FormDescription.h) about itself.
//
// Every class that appears in a form description declares a static ClassInfo() and builds its
// table once, in its .cpp, with TClassBuilder. The table names the class, its parent, and in
// declared order its published properties with their *table defaults*. The defaults decide only
// what the writer leaves out (a value equal to its default is not written); the reader applies
// only what a description holds, so a property it leaves out keeps the constructor's value.
// A property given no default (std::nullopt) is always written, except strings (written when not
// empty), events (written when bound to a published method) and component references (written
// when set).
//
// A class outside the VCL publishes its own enumerations, sets, integers, strings and events the
// same way. For example, a component with an enumeration, a set and an event:
//
//   // Widget.h
//   enum TShape { tsSquare, tsRound };
//   enum TEdge { teTop, teBottom };
//   using TEdges = TSet<TEdge>;              // or any type with FromWord(WORD) and Word()
//   using TTouchEvent = std::function<void(void* Where, WORD Count)>;
//   class TWidget : public TComponent {
//    public:
//     explicit TWidget(TComponent* AOwner);
//     static const TMetaClass& ClassInfo();
//     TShape Shape() const;  void SetShape(TShape);
//     TEdges Edges() const;  void SetEdges(TEdges);
//     WORD Size() const;     void SetSize(WORD);
//     const std::string& Label() const;  void SetLabel(std::string);
//     TTouchEvent OnTouch() const;  void SetOnTouch(TTouchEvent);
//   };
//
//   // Widget.cpp
//   const TMetaClass& TWidget::ClassInfo() {
//     static const TMetaClass& Info =
//         TClassBuilder<TWidget, TComponent>("TWidget")
//             .Enumeration("Shape", &TWidget::Shape, &TWidget::SetShape,
//                          {"tsSquare", "tsRound"}, tsSquare)
//             .Set("Edges", &TWidget::Edges, &TWidget::SetEdges, {"teTop", "teBottom"},
//                  TEdges{teTop})
//             .Integer("Size", &TWidget::Size, &TWidget::SetSize, 100)
//             .String("Label", &TWidget::Label, &TWidget::SetLabel)
//             .Event("OnTouch", &TWidget::OnTouch, &TWidget::SetOnTouch)
//             .Register();
//     return Info;
//   }
//
// A form publishes its fields (filled by name with the components the reader creates) and the
// methods its events name; the reader binds `OnTouch = Widget1Touch` to the form's published
// method Widget1Touch, whose parameters must be exactly those of the event type:
//
//   class TForm1 : public TForm {
//    public:
//     explicit TForm1(TComponent* AOwner);
//     static const TMetaClass& ClassInfo();
//     TWidget* Widget1 = nullptr;
//     void Widget1Touch(void* Where, WORD Count);
//     void FormCreate(TObject* Sender);
//   };
//   const TMetaClass& TForm1::ClassInfo() {
//     static const TMetaClass& Info = TClassBuilder<TForm1, TForm>("TForm1")
//                                         .Field("Widget1", &TForm1::Widget1)
//                                         .Method("Widget1Touch", &TForm1::Widget1Touch)
//                                         .Method("FormCreate", &TForm1::FormCreate)
//                                         .Description("Main.dfm")
//                                         .Register();
//     return Info;
//   }
//
// A class is registered (known by name to the reader, and by type to the writer) once its
// ClassInfo() has run. Publishing a field registers the field's class; RegisterClass<T>()
// registers a class that no field names; VCL classes call their ClassInfo() in their
// constructors, and a class outside the VCL may do the same (TWidget(...) { ClassInfo(); }) so
// that an instance made in code can be written. Tables are built once, safely from any thread.
#pragma once

#include <vcl/TClassBuilder.h>
#include <vcl/TMetaClass.h>
