#include "client/profiles/profileinfoui.h"

ProfileInfoUI::ProfileInfoUI(QWidget *pstParent) : basewidget(pstParent) {}

ProfileInfoUI::~ProfileInfoUI() = default;
