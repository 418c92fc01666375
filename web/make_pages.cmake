# Writes the page (index.html, loading velmor.js beside it) and the single-file page
# velmor-single.html (the module, its data, the script and the style inlined) into OUTPUT.
file(READ ${SOURCE}/index.html page)
file(READ ${SOURCE}/velmor-page.css style)
file(READ ${SOURCE}/velmor-page.js script)
file(READ ${SOURCE}/velmor-seek.js seekScript)
# the show's chapters as the build measured them, in the page itself
file(READ ${CHAPTERS} chapters)
string(REPLACE "<!--CHAPTERS-->" "<script type=\"text/plain\" id=\"chapters\">\n${chapters}</script>" page "${page}")
file(READ ${OUTPUT}/velmor-embedded.js module)
file(COPY ${SOURCE}/velmor-page.css ${SOURCE}/velmor-page.js ${SOURCE}/velmor-seek.js DESTINATION ${OUTPUT})
string(REPLACE "<!--MODULE-->" "<script src=\"velmor.js\"></script>" served "${page}")
file(WRITE ${OUTPUT}/index.html "${served}")
# a closing script tag inside the inlined code would end the script element early
string(REPLACE "</script" "<\\/script" module "${module}")
string(REPLACE "</script" "<\\/script" script "${script}")
string(REPLACE "</script" "<\\/script" seekScript "${seekScript}")
string(REPLACE "<link rel=\"stylesheet\" href=\"velmor-page.css\">" "<style>\n${style}</style>" single "${page}")
string(REPLACE "<script src=\"velmor-page.js\"></script>" "<script>\n${script}</script>" single "${single}")
string(REPLACE "<script src=\"velmor-seek.js\"></script>" "<script>\n${seekScript}</script>" single "${single}")
string(REPLACE "<!--MODULE-->" "<script>\n${module}</script>" single "${single}")
file(WRITE ${OUTPUT}/velmor-single.html "${single}")
