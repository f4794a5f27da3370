#include "problemlines.h"

#include "commandline.h"

using namespace varnello;

ProblemLines::ProblemLines(const CommandLineRequest &request, const QString &program)
    : m_request(request), m_program(program)
{
}

QString ProblemLines::line(const Problem &problem) const
{
    const bool warning = problem.severity == Problem::Severity::Warning;
    if (warning && m_request.quiet)
        return QString();
    // A message that names its file itself ("Cannot create file %s") is not
    // preceded by the name again, as in the window.
    const bool named = !warning && !problem.path.isEmpty() && problem.message.contains(problem.path);
    const QString path = problem.path.isEmpty() || named ? QString() : shownPath(m_request, problem.path);
    const QString text = warning ? problemText(path, QStringLiteral("warning"), problem.message)
                                 : problemText(path, problem.message, problem.detail);
    return m_program + QStringLiteral(": ") + text + u'\n';
}

QString ProblemLines::line(const IndexError &error) const
{
    return line(Problem::failure(error, error.filePath()));
}
