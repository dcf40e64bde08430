// Resource ids of Zandrel.exe, shared by every window, the resource scripts and (as "#<id>" in
// res: addresses) the pages.
#pragma once

// ----- icon, bitmaps -----
#define IDR_MAINFRAME 128             // the program's icon, also the notification icon
#define IDB_WIZARD_SIDE 202           // the wizard's side picture (pages 1 and 5)
#define IDB_WIZARD_SMALL 205          // the small picture of wizard pages 2 to 4

// ----- dialog templates -----
#define IDD_ZANDREL_DIALOG 102        // start window
#define IDD_CONFIG_WELCOME 146        // wizard page 1
#define IDD_CONFIG_LOCATION 147       // wizard page 2
#define IDD_CONFIG_UPDATEPLUG 148     // wizard page 3
#define IDD_CONFIG_COMPLETE 150       // wizard page 5
#define IDD_MAIN_DIALOG 151           // main window
#define IDD_CONFIG_AGREEMENT 153      // wizard page 4
#define IDD_CONFIG_DIALOG 154         // settings dialog
#define IDD_MNGPLUGIN_DIALOG 193      // add-on manager
#define IDD_TIP_DIALOG 213            // the multi-client notice

// ----- HTML pages (resource type 23) -----
#define IDR_HTML_ZANDRELDLG 104       // start page
#define IDR_HTML_MAINDLG 105          // main page
#define IDR_HTML_MNGPLUGINDLG 106     // add-on manager page
#define IDR_HTML_AGREEMENT 198        // the user agreement

// ----- style sheets (type CSS) -----
#define IDR_CSS_MAIN 164              // the start and main pages' own
#define IDR_CSS_MNGPLUGIN 166         // the manager page's own
#define IDR_CSS_COMMON 167            // shared by the pages

// ----- scripts (type JS) -----
#define IDR_JS_BLURLINKS 187          // takes the focus off a link that receives it
#define IDR_JS_TABS 188               // tab and menu hover behaviour
#define IDR_JS_JQUERY 196             // the script library
#define IDR_JS_PNGFIX 206             // PNG transparency for old browser engines
#define IDR_JS_FORMS 211              // check-box styling; carries the multi-client switch
#define IDR_JS_SITE 212               // the program's web addresses (generated at build time)

// ----- page images: 300 to 399 (type PNG unless the page says otherwise) -----
#define IDR_PNG_START_BACK 301        // start page: the window's shape on its white margin
#define IDR_PNG_START_LOGO 302        // start page: the name under the progress bar
#define IDR_PNG_BAR_TRACK 303         // progress bar, empty
#define IDR_PNG_BAR_FILL 304          // progress bar, filled part
#define IDR_PNG_MAIN_HEADER 305       // main page: header (171 px)
#define IDR_PNG_MAIN_MIDDLE 306       // main page: middle part around the remote frame (237 px)
#define IDR_PNG_MAIN_FOOTER 307       // main page: footer (89 px)
#define IDR_PNG_BUTTON_MINIMISE 308   // main page: minimise (normal over hovered)
#define IDR_PNG_BUTTON_CLOSE 309      // main page: close (normal over hovered)
#define IDR_PNG_BUTTON_UPDATE 310     // main page: update add-ons (normal over hovered)
#define IDR_PNG_BUTTON_START 311      // main page: start the game (normal over hovered)
#define IDR_PNG_CHECKBOX 312          // styled check box, four states of 25 px
#define IDR_PNG_MANAGER_TITLE 313     // manager page: title strip
#define IDR_PNG_MANAGER_TAB 314       // manager page: tab
#define IDR_PNG_MANAGER_EMBLEM 315    // manager page: emblem beside the heading
#define IDR_PNG_BUTTON_OK 316         // manager page: OK (normal over hovered)
#define IDR_PNG_BUTTON_CANCEL 317     // manager page: cancel (normal over hovered)

// ----- controls -----
#define IDC_WELCOME_TITLE 1003
#define IDC_WELCOME_TEXT 1004
#define IDC_AGREE 1005
#define IDC_DISAGREE 1006
#define IDC_BROWSE 1008               // also the main window's settings command
#define IDC_AUTO_UPDATE 1009
#define IDC_AUTO_START 1010
#define IDC_PATH 1012
#define IDC_AUTO_PATH 1013
#define IDC_CUSTOM_PATH 1014
#define IDC_PATH_LABEL 1015
#define IDC_AGREEMENT_BROWSER 1025

// ----- main window commands -----
#define IDC_CONFIG_BUTTON 1008
#define IDC_CLOSE_BUTTON 1017
#define ID_MENU_HOMEPAGE 1034
#define ID_MENU_KNOWLEDGE 1035
#define ID_MENU_FORUM 1036
#define ID_MENU_STARTGAME 1037
#define ID_MENU_SHOWWINDOW 1038
#define ID_MENU_EXIT 1039

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
