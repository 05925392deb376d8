#pragma once

class QWidget;

namespace orvanto {

// What the guide's feedback page hosts: the form, then the further ways of
// getting in touch (a problem, a review, the founder's direct line).
QWidget* sezioneFeedback();

} // namespace orvanto
