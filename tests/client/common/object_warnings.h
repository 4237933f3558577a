// What Qt's object system complains of while the object lives: a slot named for a signal that
// no child has, a connection to a signal or slot that does not exist, a child made across threads.
// Such a warning is a wiring fault that Qt only reports and then steps over. Every other message
// goes on to the handler that was there before.
#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

class ObjectSystemWarnings {
public:
    ObjectSystemWarnings() {
        std::lock_guard<std::mutex> stLock(Mutex());
        Current() = this;
        m_pfnBefore = qInstallMessageHandler(&ObjectSystemWarnings::Handle);
    }
    ~ObjectSystemWarnings() {
        std::lock_guard<std::mutex> stLock(Mutex());
        (void)qInstallMessageHandler(m_pfnBefore);
        Current() = nullptr;
    }
    ObjectSystemWarnings(const ObjectSystemWarnings &) = delete;
    ObjectSystemWarnings &operator=(const ObjectSystemWarnings &) = delete;

    // The warnings seen so far, in order; the list is emptied.
    QStringList Take() {
        std::lock_guard<std::mutex> stLock(Mutex());
        QStringList lstSeen;
        lstSeen.swap(m_lstSeen);
        return lstSeen;
    }

private:
    static void Handle(QtMsgType eType, const QMessageLogContext &stContext,
                       const QString &strMessage) {
        QtMessageHandler pfnBefore = nullptr;
        {
            std::lock_guard<std::mutex> stLock(Mutex());
            ObjectSystemWarnings *pstCurrent = Current();
            if (pstCurrent == nullptr) {
                return;
            }
            // "QObject::connect: ...", "QMetaObject::connectSlotsByName: ...", "QObject: Cannot
            // create children ...": the object system names itself first.
            if (eType != QtDebugMsg && eType != QtInfoMsg &&
                (strMessage.startsWith(QLatin1String("QObject")) ||
                 strMessage.startsWith(QLatin1String("QMetaObject")))) {
                pstCurrent->m_lstSeen.append(strMessage);
            }
            pfnBefore = pstCurrent->m_pfnBefore;
        }
        if (pfnBefore != nullptr) {
            pfnBefore(eType, stContext, strMessage);
        }
    }

    static std::mutex &Mutex() {
        static std::mutex s_stMutex;
        return s_stMutex;
    }
    static ObjectSystemWarnings *&Current() {
        static ObjectSystemWarnings *s_pstCurrent = nullptr;
        return s_pstCurrent;
    }

    QtMessageHandler m_pfnBefore = nullptr;
    QStringList m_lstSeen;
};
