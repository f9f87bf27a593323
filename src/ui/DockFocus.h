#pragma once

class QWidget;

// Buttons and check boxes under `root` stop taking keyboard focus from a click; Tab still
// reaches them. A clicked button that kept the focus would press itself again on every Space
// or Return, the keys a painter's other hand rests on.
void keepClicksFromTakingFocus(QWidget *root);
