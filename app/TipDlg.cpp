/*
 * Constructs the notice dialog from the IDD_TIP_DIALOG template, so all its button handling comes
 * from CDialogEx.
 */
#include "app/TipDlg.h"

#include "res/resource.h"

CTipDlg::CTipDlg(CWnd* parent) : CDialogEx(IDD_TIP_DIALOG, parent) {}
